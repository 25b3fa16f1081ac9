// The channel COM object classes: the analog and digital channel classes, each with one
// interface table per COM interface of the channel object. Every slot runs its row's entry
// point (com/EntryFrame.h) on the channel. The driver object creates the instances during
// Initialize (CQuorvelTessarionObject::GetRepCapFactories); clients reach them through the
// collections.
#pragma once

#include "com/EntryTables.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"

namespace qv {

class CQuorvelTessarionChannelObject : public QuorvelTessarionChannel {
public:
    // Out of line, the tables made there: the tables' adapters, one frame per row, are
    // compiled once, not in every file that includes this header.
    CQuorvelTessarionChannelObject();
    ~CQuorvelTessarionChannelObject() override;
    // A new channel object, reference count 0; null when creation fails.
    static CNode* Create();

    // ISupportErrorInfo (also for IUnknown), then the tables in row order:
    // IQuorvelTessarionChannel, IIviScopeChannel, IQuorvelTessarionMeasurement,
    // IIviScopeMeasurement.
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    IQuorvelTessarionChannel* ChannelEntryPoints() override {
        return &m_tables.m_IQuorvelTessarionChannel;
    }
    IQuorvelTessarionMeasurement* MeasurementEntryPoints() override {
        return &m_tables.m_IQuorvelTessarionMeasurement;
    }

    ep::Channel::CTables<CQuorvelTessarionChannelObject>& Tables() { return m_tables; }

private:
    ep::Channel::CTables<CQuorvelTessarionChannelObject> m_tables;
};

class CQuorvelTessarionDigitalChannelObject : public QuorvelTessarionDigitalChannel {
public:
    CQuorvelTessarionDigitalChannelObject();
    ~CQuorvelTessarionDigitalChannelObject() override;
    static CNode* Create();

    // ISupportErrorInfo (also for IUnknown), then IQuorvelTessarionDigitalChannel.
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    ep::DigitalChannel::CTables<CQuorvelTessarionDigitalChannelObject>& Tables() {
        return m_tables;
    }

private:
    ep::DigitalChannel::CTables<CQuorvelTessarionDigitalChannelObject> m_tables;
};

} // namespace qv
